package com.velorin.qtx;

/** An image: rows of stride bytes in the given ImagePixelFormat. */
public class ImageData {
    public byte[] bytes;
    public int width;
    public int height;
    public int stride;
    public int format;
    public int orientation;
}
