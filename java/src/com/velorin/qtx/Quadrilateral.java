package com.velorin.qtx;

/** Four corners. */
public class Quadrilateral {
    public Point[] points;
}
