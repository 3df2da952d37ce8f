package com.velorin.qtx;

/** Called on the reader's result thread once per decoded frame, with code 0 for success. */
public interface ErrorCallback {
    void errorCallback(int frameId, int errorCode, Object userData);
}
