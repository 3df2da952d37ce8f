package com.velorin.qtx;

/** One decoding attempt behind a text result. */
public class ExtendedResult {
    public int resultType;
    public int barcodeFormat;
    public String barcodeFormatString;
    public int barcodeFormat_2;
    public String barcodeFormatString_2;
    public int confidence;
    public byte[] bytes;
    public byte[] accompanyingTextBytes;
    public int deformation;
    public int clarity;
    public SamplingImageData samplingImage;
    public Object detailedResult;
}
