package com.velorin.qtx;

/**
 * The barcode reader. Every failure is thrown as a BarcodeReaderException carrying the
 * engine's error code; a closed reader answers -10002 to every call. Calls that only report
 * a status answer the engine's message ("Successful." or the text it wrote) on success.
 */
public class BarcodeReader implements AutoCloseable {
    static {
        System.loadLibrary("KorvathJNI");
    }

    private long handle;
    private long userData;

    public BarcodeReader() throws BarcodeReaderException {
        handle = nativeCreateInstance();
        if (handle == 0) {
            throw new BarcodeReaderException(-10001, "Not enough memory to perform the operation.");
        }
        userData = nativeCreateUserData();
    }

    /** Stops frame decoding and frees the reader; the reader goes before the callback block it uses. */
    @Override
    public synchronized void close() {
        if (handle != 0) {
            nativeDestroyInstance(handle);
            handle = 0;
        }
        if (userData != 0) {
            nativeDestroyUserData(userData);
            userData = 0;
        }
    }

    public static String getVersion() {
        return nativeGetVersion();
    }

    private long reader() throws BarcodeReaderException {
        long h = handle;
        if (h == 0) {
            throw new BarcodeReaderException(-10002, "The reader is closed.");
        }
        return h;
    }

    private static TextResult[] results(Object outcome) throws BarcodeReaderException {
        if (outcome instanceof BarcodeReaderException) {
            throw (BarcodeReaderException) outcome;
        }
        return (TextResult[]) outcome;
    }

    /** Throws the returned status unless its code is 0; answers its message. */
    private static String status(Object outcome) throws BarcodeReaderException {
        BarcodeReaderException e = (BarcodeReaderException) outcome;
        if (e.getErrorCode() != 0) {
            throw e;
        }
        return e.getMessage();
    }

    @SuppressWarnings("unchecked")
    private static <T> T value(Object outcome) throws BarcodeReaderException {
        if (outcome instanceof BarcodeReaderException) {
            throw (BarcodeReaderException) outcome;
        }
        return (T) outcome;
    }

    public TextResult[] decodeFile(String fileName, String templateName) throws BarcodeReaderException {
        return results(nativeDecodeFile(reader(), fileName, templateName));
    }

    public TextResult[] decodeFileInMemory(byte[] fileBytes, String templateName) throws BarcodeReaderException {
        return results(nativeDecodeFileInMemory(reader(), fileBytes, templateName));
    }

    public TextResult[] decodeBuffer(byte[] buffer, int width, int height, int stride, int format,
                                     String templateName) throws BarcodeReaderException {
        return results(nativeDecodeBuffer(reader(), buffer, width, height, stride, format, templateName));
    }

    public TextResult[] decodeImageData(byte[] buffer, int width, int height, int stride, int format,
                                        int orientation, String templateName) throws BarcodeReaderException {
        return results(nativeDecodeImageData(reader(), buffer, width, height, stride, format, orientation,
                                             templateName));
    }

    public TextResult[] decodeBase64String(String base64, String templateName) throws BarcodeReaderException {
        return results(nativeDecodeBase64String(reader(), base64, templateName));
    }

    public TextResult[] getAllTextResults() throws BarcodeReaderException {
        return results(nativeGetAllTextResults(reader()));
    }

    /**
     * The intermediate results of the last decode. Reference results among them are taken back by
     * decodeIntermediateResults of this reader until its next fetch or close.
     */
    public IntermediateResult[] getIntermediateResults() throws BarcodeReaderException {
        return value(nativeGetIntermediateResults(reader()));
    }

    /** A default record of the type, with an empty results array of the type's payload class. */
    public IntermediateResult initIntermediateResult(int resultType) throws BarcodeReaderException {
        return value(nativeInitIntermediateResult(reader(), resultType));
    }

    public TextResult[] decodeIntermediateResults(IntermediateResult[] results, String templateName)
            throws BarcodeReaderException {
        return results(nativeDecodeIntermediateResult(reader(), results, templateName));
    }

    public String[] getAllParameterTemplateNames() throws BarcodeReaderException {
        return value(nativeGetAllParameterTemplateNames(reader()));
    }

    public PublicRuntimeSettings getRuntimeSettings() throws BarcodeReaderException {
        return value(nativeGetRuntimeSettings(reader()));
    }

    public String updateRuntimeSettings(PublicRuntimeSettings settings) throws BarcodeReaderException {
        return status(nativeUpdateRuntimeSettings(reader(), settings));
    }

    public String resetRuntimeSettings() throws BarcodeReaderException {
        return status(nativeResetRuntimeSettings(reader()));
    }

    public String initRuntimeSettingsWithString(String json, int conflictMode) throws BarcodeReaderException {
        return status(nativeInitRuntimeSettingsWithString(reader(), json, conflictMode));
    }

    public String initRuntimeSettingsWithFile(String filePath, int conflictMode) throws BarcodeReaderException {
        return status(nativeInitRuntimeSettingsWithFile(reader(), filePath, conflictMode));
    }

    public String appendTplStringToRuntimeSettings(String json, int conflictMode) throws BarcodeReaderException {
        return status(nativeAppendTplStringToRuntimeSettings(reader(), json, conflictMode));
    }

    public String appendTplFileToRuntimeSettings(String filePath, int conflictMode) throws BarcodeReaderException {
        return status(nativeAppendTplFileToRuntimeSettings(reader(), filePath, conflictMode));
    }

    public String outputSettingsToFile(String filePath, String templateName) throws BarcodeReaderException {
        return status(nativeOutputSettingsToFile(reader(), filePath, templateName));
    }

    public String outputSettingsToString(String templateName) throws BarcodeReaderException {
        return value(nativeOutputSettingsToString(reader(), templateName));
    }

    public String setModeArgument(String modesName, int index, String argumentName, String argumentValue)
            throws BarcodeReaderException {
        return status(nativeSetModeArgument(reader(), modesName, index, argumentName, argumentValue));
    }

    public String getModeArgument(String modesName, int index, String argumentName) throws BarcodeReaderException {
        return value(nativeGetModeArgument(reader(), modesName, index, argumentName));
    }

    public FrameDecodingParameters initFrameDecodingParameters() throws BarcodeReaderException {
        return value(nativeInitFrameDecodingParameters(reader()));
    }

    public String startFrameDecoding(int maxQueueLength, int maxResultQueueLength, int width, int height, int stride,
                                   int format, String templateName) throws BarcodeReaderException {
        return status(nativeStartFrameDecoding(reader(), maxQueueLength, maxResultQueueLength, width, height, stride,
                                        format, templateName));
    }

    public String startFrameDecodingEx(FrameDecodingParameters parameters, String templateName)
            throws BarcodeReaderException {
        return status(nativeStartFrameDecodingEx(reader(), parameters, templateName));
    }

    /** Answers the frame's number, also for a dropped frame, or -1 when frame decoding does not run. */
    public int appendFrame(byte[] frame) throws BarcodeReaderException {
        return nativeAppendFrame(reader(), frame);
    }

    public int getLengthOfFrameQueue() throws BarcodeReaderException {
        return nativeGetLengthOfFrameQueue(reader());
    }

    public String stopFrameDecoding() throws BarcodeReaderException {
        return status(nativeStopFrameDecoding(reader()));
    }

    public String setErrorCallback(ErrorCallback callback, Object user) throws BarcodeReaderException {
        return status(nativeSetErrorCallback(reader(), userData, callback, user));
    }

    public String setTextResultCallback(TextResultCallback callback, Object user) throws BarcodeReaderException {
        return status(nativeSetTextResultCallback(reader(), userData, callback, user));
    }

    public String setIntermediateResultCallback(IntermediateResultCallback callback, Object user)
            throws BarcodeReaderException {
        return status(nativeSetIntermediateResultCallback(reader(), userData, callback, user));
    }

    /** Maps a point through a row-major 3x3 matrix of exactly 9 values. */
    public static Point transformCoordinates(Point point, double[] matrix) throws BarcodeReaderException {
        return value(nativeTransformCoordinates(point, matrix));
    }

    private static native long nativeCreateInstance();
    private static native void nativeDestroyInstance(long reader);
    private static native long nativeCreateUserData();
    private static native void nativeDestroyUserData(long block);
    private static native String nativeGetVersion();
    private static native Object nativeGetAllParameterTemplateNames(long reader);
    private static native Object nativeDecodeFile(long reader, String fileName, String templateName);
    private static native Object nativeDecodeFileInMemory(long reader, byte[] fileBytes, String templateName);
    private static native Object nativeDecodeBuffer(long reader, byte[] buffer, int width, int height, int stride,
                                                    int format, String templateName);
    private static native Object nativeDecodeImageData(long reader, byte[] buffer, int width, int height,
                                                       int stride, int format, int orientation,
                                                       String templateName);
    private static native Object nativeDecodeBase64String(long reader, String base64, String templateName);
    private static native Object nativeGetAllTextResults(long reader);
    private static native Object nativeGetRuntimeSettings(long reader);
    private static native Object nativeUpdateRuntimeSettings(long reader, PublicRuntimeSettings settings);
    private static native Object nativeResetRuntimeSettings(long reader);
    private static native Object nativeInitRuntimeSettingsWithString(long reader, String json, int conflictMode);
    private static native Object nativeInitRuntimeSettingsWithFile(long reader, String filePath, int conflictMode);
    private static native Object nativeAppendTplStringToRuntimeSettings(long reader, String json, int conflictMode);
    private static native Object nativeAppendTplFileToRuntimeSettings(long reader, String filePath,
                                                                      int conflictMode);
    private static native Object nativeOutputSettingsToFile(long reader, String filePath, String templateName);
    private static native Object nativeOutputSettingsToString(long reader, String templateName);
    private static native Object nativeSetModeArgument(long reader, String modesName, int index,
                                                       String argumentName, String argumentValue);
    private static native Object nativeGetModeArgument(long reader, String modesName, int index,
                                                       String argumentName);
    private static native Object nativeInitFrameDecodingParameters(long reader);
    private static native Object nativeStartFrameDecoding(long reader, int maxQueueLength, int maxResultQueueLength,
                                                          int width, int height, int stride, int format,
                                                          String templateName);
    private static native Object nativeStartFrameDecodingEx(long reader, FrameDecodingParameters parameters,
                                                            String templateName);
    private static native int nativeAppendFrame(long reader, byte[] frame);
    private static native int nativeGetLengthOfFrameQueue(long reader);
    private static native Object nativeStopFrameDecoding(long reader);
    private static native Object nativeSetErrorCallback(long reader, long block, Object callback, Object user);
    private static native Object nativeSetTextResultCallback(long reader, long block, Object callback, Object user);
    private static native Object nativeTransformCoordinates(Point point, double[] matrix);
    private static native Object nativeGetIntermediateResults(long reader);
    private static native Object nativeInitIntermediateResult(long reader, int resultType);
    private static native Object nativeDecodeIntermediateResult(long reader, IntermediateResult[] results,
                                                                String templateName);
    private static native Object nativeSetIntermediateResultCallback(long reader, long block, Object callback,
                                                                     Object user);
}
