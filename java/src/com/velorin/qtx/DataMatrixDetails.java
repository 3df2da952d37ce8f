package com.velorin.qtx;

public class DataMatrixDetails {
    public int moduleSize;
    public int rows;
    public int columns;
    public int dataRegionRows;
    public int dataRegionColumns;
    public int dataRegionNumber;
}
