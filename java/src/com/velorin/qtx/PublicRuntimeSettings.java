package com.velorin.qtx;

/** The reader's current template as a flat record. */
public class PublicRuntimeSettings {
    public int terminatePhase;
    public int timeout;
    public int maxAlgorithmThreadCount;
    public int expectedBarcodesCount;
    public int barcodeFormatIds;
    public int barcodeFormatIds_2;
    public int pdfRasterDPI;
    public int scaleDownThreshold;
    public int[] binarizationModes = new int[8];
    public int[] localizationModes = new int[8];
    public FurtherModes furtherModes = new FurtherModes();
    public int deblurLevel;
    public int intermediateResultTypes;
    public int intermediateResultSavingMode;
    public int resultCoordinateType;
    public int[] textResultOrderModes = new int[8];
    public int returnBarcodeZoneClarity;
    public RegionDefinition region = new RegionDefinition();
    public int minBarcodeTextLength;
    public int minResultConfidence;
    public int[] scaleUpModes = new int[8];
    public int pdfReadingMode;
    public int[] deblurModes = new int[10];
    public int barcodeZoneMinDistanceToImageBorders;
}
