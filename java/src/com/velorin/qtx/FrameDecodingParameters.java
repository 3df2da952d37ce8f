package com.velorin.qtx;

/** Frame decoding: the run's geometry, queues, clarity filter and unique-barcode memory. */
public class FrameDecodingParameters {
    public int maxQueueLength;
    public int maxResultQueueLength;
    public int width;
    public int height;
    public int stride;
    public int imagePixelFormat;
    /** The part of each frame whose clarity is measured. */
    public RegionDefinition region = new RegionDefinition();
    public float threshold;
    /** 0: estimated from the frames. */
    public int fps;
    public int autoFilter;
    public int clarityCalculationMethod;
    public int clarityFilterMode;
    /** Milliseconds. */
    public int duplicateForgetTime;
    /** 0, 90, 180 or 270. */
    public int orientation;
}
