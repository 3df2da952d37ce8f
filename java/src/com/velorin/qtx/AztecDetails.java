package com.velorin.qtx;

public class AztecDetails {
    public int moduleSize;
    public int rows;
    public int columns;
    public int layerNumber;
}
