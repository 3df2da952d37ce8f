package com.velorin.qtx;

/**
 * What one pipeline stage produced, with the modes that were active. The payloads in
 * {@code results} follow {@code dataType}: ImageData (1), Contour (2), LineSegment (4),
 * LocalizationResult (8), RegionOfInterest (16), Quadrilateral (32), or for reference results (64)
 * Long tokens that only the reader that fetched them takes back, until its next fetch or close.
 */
public class IntermediateResult {
    public int dataType;
    public Object[] results;
    public int resultType;
    public int barcodeComplementMode;
    public int bcmIndex;
    public int deformationResistingMode;
    public int drmIndex;
    public int dpmCodeReadingMode;
    public int dpmcrmIndex;
    /** 3 x 3 matrix in row order relating the result's coordinates to the image. */
    public double[] rotationMatrix;
    public int textFilterMode;
    public int tfmIndex;
    public int localizationMode;
    public int lmIndex;
    public int binarizationMode;
    public int bmIndex;
    public int imagePreprocessingMode;
    public int ipmIndex;
    public int roiId;
    public int regionPredetectionMode;
    public int rpmIndex;
    public int grayscaleTransformationMode;
    public int gtmIndex;
    public int colourConversionMode;
    public int cicmIndex;
    public int colourClusteringMode;
    public int ccmIndex;
    public int scaleDownRatio;
    public int frameId;
    public int rpmColourArgumentIndex;
}
