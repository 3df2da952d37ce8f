package com.velorin.qtx;

/** A line segment with its four confidence bytes. */
public class LineSegment {
    public Point startPoint;
    public Point endPoint;
    public byte[] linesConfidenceCoefficients;
}
