package com.velorin.qtx;

/** One decoded barcode. */
public class TextResult {
    public int barcodeFormat;
    public String barcodeFormatString;
    public int barcodeFormat_2;
    public String barcodeFormatString_2;
    public String barcodeText;
    public byte[] barcodeBytes;
    public LocalizationResult localizationResult;
    /** OneDCodeDetails, PDF417Details, QRCodeDetails, DataMatrixDetails, AztecDetails or null. */
    public Object detailedResult;
    public ExtendedResult[] results;
    public String exception;
    public int isDPM;
    public int isMirrored;
}
