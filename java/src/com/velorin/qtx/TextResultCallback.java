package com.velorin.qtx;

/** Called on the reader's result thread with the results of a frame. */
public interface TextResultCallback {
    void textResultCallback(int frameId, TextResult[] results, Object userData);

    /** The results not seen within the duplicate forget time. */
    default void uniqueBarcodeCallback(int frameId, TextResult[] results, Object userData) {}
}
