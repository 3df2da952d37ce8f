package com.velorin.qtx;

/** Mode values of the first entries of the further mode lists; 0 after the last entry. */
public class FurtherModes {
    public int[] colourClusteringModes = new int[8];
    public int[] colourConversionModes = new int[8];
    public int[] grayscaleTransformationModes = new int[8];
    public int[] regionPredetectionModes = new int[8];
    public int[] imagePreprocessingModes = new int[8];
    public int[] textureDetectionModes = new int[8];
    public int[] textFilterModes = new int[8];
    public int textAssistedCorrectionMode;
    public int[] dpmCodeReadingModes = new int[8];
    public int[] deformationResistingModes = new int[8];
    public int[] barcodeComplementModes = new int[8];
    public int[] barcodeColourModes = new int[8];
    public int[] accompanyingTextRecognitionModes = new int[8];
}
