package com.velorin.qtx;

public class PDF417Details {
    public int moduleSize;
    public int rows;
    public int columns;
    public int errorCorrectionLevel;
    public int hasLeftRowIndicator;
    public int hasRightRowIndicator;
}
