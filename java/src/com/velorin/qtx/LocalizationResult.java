package com.velorin.qtx;

/** Where and how a barcode was found. */
public class LocalizationResult {
    public int terminatePhase;
    public int barcodeFormat;
    public String barcodeFormatString;
    public int barcodeFormat_2;
    public String barcodeFormatString_2;
    public int angle;
    /** The four corners in image coordinates. */
    public Point[] resultPoints;
    public int moduleSize;
    public int pageNumber;
    public String regionName;
    public String documentName;
    public int resultCoordinateType;
    public byte[] accompanyingTextBytes;
    public int confidence;
    public double[] transformationMatrix;
}
