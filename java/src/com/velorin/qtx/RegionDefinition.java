package com.velorin.qtx;

/** One rectangle of the image; all five fields 0 means the whole image. */
public class RegionDefinition {
    public int regionTop;
    public int regionLeft;
    public int regionRight;
    public int regionBottom;
    /** 1: the edges are percent of the image. */
    public int regionMeasuredByPercentage;
}
