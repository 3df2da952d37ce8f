package com.velorin.qtx;

/** Called on the reader's result thread with the intermediate results of a frame. */
public interface IntermediateResultCallback {
    void intermediateResultCallback(int frameId, IntermediateResult[] results, Object userData);
}
