package com.velorin.qtx;

/** The sampled module grid of a result, one byte per module. */
public class SamplingImageData {
    public int width;
    public int height;
    public byte[] bytes;
}
