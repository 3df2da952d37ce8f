package com.velorin.qtx;

public class QRCodeDetails {
    public int moduleSize;
    public int rows;
    public int columns;
    public int errorCorrectionLevel;
    public int version;
    public int model;
    public int mode;
    public int page;
    public int totalPage;
    public byte parityData;
}
