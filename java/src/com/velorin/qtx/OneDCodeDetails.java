package com.velorin.qtx;

public class OneDCodeDetails {
    public int moduleSize;
    public byte[] startCharsBytes;
    public byte[] stopCharsBytes;
    public byte[] checkDigitBytes;
    public float[] startPatternRange;
    public float[] middlePatternRange;
    public float[] endPatternRange;
}
