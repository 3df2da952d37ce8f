package com.velorin.qtx;

/** A closed point list. */
public class Contour {
    public Point[] points;
}
