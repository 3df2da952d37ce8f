package com.velorin.qtx;

/** A failure of the reader: the engine's error code and its message. */
public class BarcodeReaderException extends Exception {
    private static final long serialVersionUID = 1L;
    private final int errorCode;

    public BarcodeReaderException(int errorCode, String message) {
        super(message);
        this.errorCode = errorCode;
    }

    public int getErrorCode() {
        return errorCode;
    }
}
