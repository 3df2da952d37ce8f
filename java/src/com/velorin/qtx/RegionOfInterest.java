package com.velorin.qtx;

/** A rectangle of the image: its position, width and height. */
public class RegionOfInterest {
    public int roiId;
    public Point point;
    public int width;
    public int height;
}
