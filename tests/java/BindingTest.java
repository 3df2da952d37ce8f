// The Java binding end to end: a plain runner, exit code 1 on the first failed check.
//   java -Djava.library.path=DIR -cp korvath.jar:korvath-tests.jar BindingTest SOURCE_DIR
import com.velorin.qtx.*;

import java.awt.image.BufferedImage;
import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicInteger;
import javax.imageio.ImageIO;

public class BindingTest {
    static final String QR_TEXT = "https://example.com/korvath";
    static String root;
    static int checks;

    static void check(boolean ok, String what) {
        ++checks;
        if (!ok) {
            System.err.println("FAILED: " + what);
            System.exit(1);
        }
    }

    interface Call {
        void run() throws Exception;
    }

    // The call throws a BarcodeReaderException with this code (and message, when given).
    static void expectError(int code, String message, String what, Call call) throws Exception {
        try {
            call.run();
            check(false, what + ": no exception, expected " + code);
        } catch (BarcodeReaderException e) {
            check(e.getErrorCode() == code, what + ": code " + e.getErrorCode() + ", expected " + code);
            if (message != null) {
                check(message.equals(e.getMessage()), what + ": message \"" + e.getMessage() + "\"");
            }
        }
    }

    static byte[] grayPixels(BufferedImage image, int x0, int y0, int width, int height, int stride) {
        byte[] bytes = new byte[stride * height];
        Arrays.fill(bytes, (byte) 255);
        for (int y = 0; y < image.getHeight() && y0 + y < height; ++y) {
            for (int x = 0; x < image.getWidth() && x0 + x < width; ++x) {
                bytes[(y0 + y) * stride + x0 + x] = (byte) (image.getRGB(x, y) & 0xff);
            }
        }
        return bytes;
    }

    static void decoding(BarcodeReader reader) throws Exception {
        expectError(-10005, "The file is not found.", "missing file",
                    () -> reader.decodeFile(root + "/no/such/file.png", ""));

        byte[] white = new byte[64 * 64];
        Arrays.fill(white, (byte) 255);
        TextResult[] none = reader.decodeBuffer(white, 64, 64, 64, 2, null);
        check(none != null && none.length == 0, "a blank buffer gives TextResult[0]");
        check(reader.getAllTextResults().length == 0, "getAllTextResults after an empty decode");

        TextResult[] found = reader.decodeFile(root + "/samples/images/qrcode.png", null);
        check(found.length == 1, "one QR code in the sample, got " + found.length);
        TextResult qr = found[0];
        check(QR_TEXT.equals(qr.barcodeText), "QR text \"" + qr.barcodeText + "\"");
        check(Arrays.equals(QR_TEXT.getBytes("UTF-8"), qr.barcodeBytes), "QR bytes");
        check(qr.barcodeFormat == 0x4000000 && "QR_CODE".equals(qr.barcodeFormatString), "QR format");
        check(qr.detailedResult instanceof QRCodeDetails, "QR details object");
        check(qr.localizationResult != null && qr.localizationResult.resultPoints.length == 4
              && qr.localizationResult.transformationMatrix.length == 9, "localization result");
        check(qr.results != null && qr.results.length >= 1, "extended results");
        check(qr.exception == null, "no exception text");

        BufferedImage image = ImageIO.read(new File(root + "/samples/images/qrcode.png"));
        byte[] pixels = grayPixels(image, 0, 0, image.getWidth(), image.getHeight(), image.getWidth());
        check(reader.decodeBuffer(pixels, image.getWidth(), image.getHeight(), image.getWidth(), 2, "").length == 1,
              "the same QR from a buffer");
        check(reader.decodeImageData(pixels, image.getWidth(), image.getHeight(), image.getWidth(), 2, 0, "").length
              == 1, "the same QR from image data with orientation 0");
        expectError(-10063, null, "image data with orientation 45",
                    () -> reader.decodeImageData(pixels, image.getWidth(), image.getHeight(), image.getWidth(), 2, 45,
                                                 ""));
        expectError(-10018, null, "a buffer shorter than height x stride",
                    () -> reader.decodeBuffer(new byte[10], 264, 264, 264, 2, ""));
        expectError(-10007, null, "pixel format 99", () -> reader.decodeBuffer(pixels, image.getWidth(),
                    image.getHeight(), image.getWidth(), 99, ""));
        expectError(-10007, null, "pixel format -1 with an orientation", () -> reader.decodeImageData(pixels,
                    image.getWidth(), image.getHeight(), image.getWidth(), -1, 0, ""));
        String base64 = java.util.Base64.getEncoder().encodeToString(
            java.nio.file.Files.readAllBytes(new File(root + "/samples/images/qrcode.png").toPath()));
        check(QR_TEXT.equals(reader.decodeBase64String(base64, "")[0].barcodeText), "Base64 decode");
        expectError(-10002, null, "null Base64 text", () -> reader.decodeBase64String(null, ""));
        expectError(-10002, null, "null file bytes", () -> reader.decodeFileInMemory(null, ""));
        expectError(-10002, null, "null settings name", () -> reader.outputSettingsToString(null));
    }

    static void settings(BarcodeReader reader) throws Exception {
        check("Successful.".equals(reader.resetRuntimeSettings()), "reset answers 0 \"Successful.\"");
        PublicRuntimeSettings s = reader.getRuntimeSettings();
        check(s.deblurModes.length == 10 && s.binarizationModes.length == 8
              && s.furtherModes.textFilterModes.length == 8, "mode array lengths 10 and 8");
        reader.updateRuntimeSettings(s);
        PublicRuntimeSettings again = reader.getRuntimeSettings();
        check(again.timeout == s.timeout && Arrays.equals(again.localizationModes, s.localizationModes)
              && Arrays.equals(again.furtherModes.regionPredetectionModes, s.furtherModes.regionPredetectionModes),
              "an unchanged round trip keeps the settings");

        s.timeout = 1234;
        s.expectedBarcodesCount = 3;
        s.region.regionMeasuredByPercentage = 1;
        s.region.regionRight = 50;
        s.region.regionBottom = 60;
        s.furtherModes.textAssistedCorrectionMode = again.furtherModes.textAssistedCorrectionMode == 1 ? 2 : 1;
        int[] twelve = Arrays.copyOf(s.scaleUpModes, 12);
        Arrays.fill(twelve, 8, 12, 99);  // beyond the record: never read
        s.scaleUpModes = twelve;
        reader.updateRuntimeSettings(s);
        PublicRuntimeSettings changed = reader.getRuntimeSettings();
        check(changed.timeout == 1234 && changed.expectedBarcodesCount == 3, "top-level fields reach the engine");
        check(changed.region.regionMeasuredByPercentage == 1 && changed.region.regionRight == 50
              && changed.region.regionBottom == 60, "region fields reach the engine");
        check(changed.furtherModes.textAssistedCorrectionMode == s.furtherModes.textAssistedCorrectionMode,
              "further-mode scalar reaches the engine");
        check(changed.scaleUpModes.length == 8, "a 12-element array comes back with 8");

        s.timeout = -5;
        try {
            reader.updateRuntimeSettings(s);
            check(false, "a bad value is refused");
        } catch (BarcodeReaderException e) {
            check(e.getErrorCode() == -10038 && e.getMessage().contains("-"), "bad value: key, hyphen, message: "
                  + e.getErrorCode() + " " + e.getMessage());
        }
        s.timeout = 1000;
        s.furtherModes.textFilterModes = new int[3];
        expectError(-10002, null, "a short mode array", () -> reader.updateRuntimeSettings(s));
        s.furtherModes = null;
        expectError(-10002, null, "a null furtherModes", () -> reader.updateRuntimeSettings(s));
        reader.resetRuntimeSettings();

        // Texts of any length come back whole.
        StringBuilder longName = new StringBuilder();
        for (int i = 0; i < 400; ++i) longName.append((char) ('a' + i % 26));
        String json = reader.outputSettingsToString(longName.toString());
        check(json.contains(longName.toString()), "settings text with a 400-character name comes back whole");
        reader.initRuntimeSettingsWithString(json, 2);
        String[] names = reader.getAllParameterTemplateNames();
        check(Arrays.asList(names).contains(longName.toString()), "a 400-character template name comes back whole");
        reader.resetRuntimeSettings();

        Point moved = BarcodeReader.transformCoordinates(new Point(3, 4), new double[] {1, 0, 10, 0, 1, 20, 0, 0, 1});
        check(moved.x == 13 && moved.y == 24, "transform by a translation");
        expectError(-10000, "Unknown error.", "transform with 8 values",
                    () -> BarcodeReader.transformCoordinates(new Point(1, 1), new double[8]));
        expectError(-10000, "Unknown error.", "transform with 10 values",
                    () -> BarcodeReader.transformCoordinates(new Point(1, 1), new double[10]));
        expectError(-10002, null, "transform of a null point",
                    () -> BarcodeReader.transformCoordinates(null, new double[9]));
    }

    static void frames(BarcodeReader reader) throws Exception {
        FrameDecodingParameters p = reader.initFrameDecodingParameters();
        check(p.maxQueueLength == 3 && p.maxResultQueueLength == 10 && p.width == 0 && p.height == 0
              && p.stride == 0 && p.imagePixelFormat == 2, "init parameters 3,10,0,0,0,2");
        check(p.region.regionTop == 0 && p.region.regionLeft == 0 && p.region.regionRight == 100
              && p.region.regionBottom == 100 && p.region.regionMeasuredByPercentage == 1, "init region");
        check(Math.abs(p.threshold - 0.01f) < 1e-6, "init threshold 0.01");
        check(p.fps == 0 && p.autoFilter == 1 && p.clarityCalculationMethod == 1 && p.clarityFilterMode == 1
              && p.duplicateForgetTime == 3000 && p.orientation == 0, "init 0,1,1,1,3000,0");

        BufferedImage image = ImageIO.read(new File(root + "/samples/images/qrcode.png"));
        int w = 320, h = 320;
        byte[] frame = grayPixels(image, 28, 28, w, h, w);
        p.width = w;
        p.height = h;
        p.stride = w;

        for (int[] bad : new int[][] {{600001, 0, -10038}, {-1, 0, -10038}, {3000, 45, -10063}}) {
            p.duplicateForgetTime = bad[0];
            p.orientation = bad[1];
            expectError(bad[2], null, "forget time " + bad[0] + " orientation " + bad[1],
                        () -> reader.startFrameDecodingEx(p, ""));
        }
        p.duplicateForgetTime = 3000;
        p.orientation = 0;

        ConcurrentLinkedQueue<int[]> errors = new ConcurrentLinkedQueue<>();
        ConcurrentLinkedQueue<String> texts = new ConcurrentLinkedQueue<>();
        AtomicInteger unique = new AtomicInteger();
        AtomicInteger replaced = new AtomicInteger();
        long caller = Thread.currentThread().getId();
        Object token = new Object();
        reader.setErrorCallback((frameId, code, user) -> {
            errors.add(new int[] {frameId, code, Thread.currentThread().getId() != caller ? 1 : 0,
                                  user == token ? 1 : 0});
        }, token);
        reader.setTextResultCallback(new TextResultCallback() {
            public void textResultCallback(int frameId, TextResult[] results, Object user) {
                for (TextResult r : results) texts.add(r.barcodeText);
            }

            public void uniqueBarcodeCallback(int frameId, TextResult[] results, Object user) {
                unique.addAndGet(results.length);
            }
        }, null);

        reader.startFrameDecodingEx(p, "");
        expectError(-10049, null, "a second start", () -> reader.startFrameDecodingEx(p, ""));
        expectError(-10049, null, "a decode during the run",
                    () -> reader.decodeFile(root + "/samples/images/qrcode.png", ""));
        expectError(-10049, null, "a setter during the run",
                    () -> reader.setErrorCallback((f, c, u) -> replaced.incrementAndGet(), null));
        int last = 0;
        for (int i = 0; i < 6; ++i) {
            int id = reader.appendFrame(frame);
            check(id > last, "frame numbers rise: " + id);
            last = id;
            Thread.sleep(150);
        }
        check(reader.appendFrame(new byte[10]) == -1, "a frame shorter than the run's frame size is refused");
        long deadline = System.currentTimeMillis() + 10000;
        while (texts.isEmpty() && System.currentTimeMillis() < deadline) Thread.sleep(50);
        Thread.sleep(300);
        check("Successful.".equals(reader.stopFrameDecoding()), "stop answers 0");
        check("Successful.".equals(reader.stopFrameDecoding()), "a second stop answers 0");
        check(reader.appendFrame(frame) == -1, "append after stop answers -1");
        check(reader.getLengthOfFrameQueue() == 0, "queue length 0 after stop");

        check(!errors.isEmpty(), "the error callback fired");
        for (int[] e : errors) {
            check(e[1] == 0, "frame " + e[0] + " decoded with code " + e[1]);
            check(e[2] == 1, "the error callback runs on another thread");
            check(e[3] == 1, "the error callback gets its user object");
        }
        check(texts.contains(QR_TEXT), "text results arrive: " + texts);
        check(unique.get() == 1, "one QR in view: one unique barcode, got " + unique.get());
        check(replaced.get() == 0, "the refused callback never runs");

        // The refused registration changed nothing: the first error callback still serves.
        int before = errors.size();
        reader.startFrameDecodingEx(p, "");
        deadline = System.currentTimeMillis() + 10000;
        while (errors.size() == before && System.currentTimeMillis() < deadline) {
            reader.appendFrame(frame);
            Thread.sleep(100);
        }
        reader.stopFrameDecoding();
        check(errors.size() > before && replaced.get() == 0, "the first error callback still registered");

        // With no callbacks the run still starts and stops.
        reader.setErrorCallback(null, null);
        reader.setTextResultCallback(null, null);
        reader.startFrameDecoding(2, 2, w, h, w, 2, null);
        reader.appendFrame(frame);
        check("Successful.".equals(reader.stopFrameDecoding()), "stop without callbacks");
    }

    static String irTemplate(String types, String mode) {
        return "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"ir\",\"IntermediateResultTypes\":["
               + types + "],\"IntermediateResultSavingMode\":{\"Mode\":\"" + mode + "\"}}}";
    }

    static List<String> texts(TextResult[] results) {
        List<String> out = new ArrayList<>();
        for (TextResult r : results) out.add(r.barcodeText);
        return out;
    }

    static void intermediateResults(BarcodeReader reader) throws Exception {
        IntermediateResult init = reader.initIntermediateResult(64);
        check(init.dataType == 1 && init.resultType == 64 && init.bmIndex == -1 && init.roiId == -1
              && init.frameId == -1 && init.scaleDownRatio == 0 && init.rotationMatrix.length == 9,
              "init 64: data type 1, indexes -1, scale-down ratio 0");
        check(init.results instanceof ImageData[] && init.results.length == 0, "init 64: an empty ImageData array");
        check(reader.initIntermediateResult(256).dataType == 2, "init 256: data type 2");
        check(reader.initIntermediateResult(0x180).dataType == 2, "init 0x180: data type 2");
        IntermediateResult zone = reader.initIntermediateResult(4096);
        check(zone.dataType == 8 && zone.results instanceof LocalizationResult[], "init 4096: LocalizationResult[]");
        check(reader.initIntermediateResult(0).results == null, "init 0: results unset");

        String file = root + "/samples/images/qrcode.png";
        String every = "\"IRT_ORIGINAL_IMAGE\",\"IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE\","
                       + "\"IRT_TRANSFORMED_GRAYSCALE_IMAGE\",\"IRT_PREPROCESSED_IMAGE\",\"IRT_BINARIZED_IMAGE\","
                       + "\"IRT_CONTOUR\",\"IRT_LINE_SEGMENT\",\"IRT_TYPED_BARCODE_ZONE\"";
        for (String mode : new String[] {"IRSM_MEMORY", "IRSM_REFERENCE_MEMORY"}) {
            reader.initRuntimeSettingsWithString(irTemplate(every, mode), 2);
            List<String> original = texts(reader.decodeFile(file, ""));
            check(original.equals(Arrays.asList(QR_TEXT)), mode + ": the QR code, got " + original);
            IntermediateResult[] fetched = reader.getIntermediateResults();
            check(fetched.length > 3, mode + ": records fetched: " + fetched.length);
            IntermediateResult first = fetched[0];
            check(first.resultType == 1 && first.dataType == (mode.equals("IRSM_MEMORY") ? 1 : 64),
                  mode + ": the original image first, data type " + first.dataType);
            if (mode.equals("IRSM_MEMORY")) {
                ImageData data = (ImageData) first.results[0];
                check(data.width == 264 && data.height == 264 && data.bytes.length == data.stride * data.height,
                      "the original image's size " + data.width + "x" + data.height);
            } else {
                check(first.results[0] instanceof Long, "reference results are tokens");
            }
            Object[] before = first.results.clone();
            List<String> again = texts(reader.decodeIntermediateResults(fetched, ""));
            check(again.equals(original), mode + ": decoding the fetched records gives " + again);
            check(Arrays.equals(before, first.results), mode + ": the Java objects are left unchanged");

            expectError(-10002, null, mode + ": an empty array",
                        () -> reader.decodeIntermediateResults(new IntermediateResult[0], ""));
            check(reader.getIntermediateResults().length == fetched.length, mode + ": the previous records stay");
            if (mode.equals("IRSM_REFERENCE_MEMORY")) {
                // The fetch above replaced the cache: the tokens of the first fetch are stale.
                expectError(-10038, null, "tokens of an earlier fetch",
                            () -> reader.decodeIntermediateResults(fetched, ""));
                try (BarcodeReader other = new BarcodeReader()) {
                    IntermediateResult[] current = reader.getIntermediateResults();
                    expectError(-10038, null, "tokens of another reader",
                                () -> other.decodeIntermediateResults(current, ""));
                    IntermediateResult forged = current[0];
                    forged.results = new Object[] {Long.valueOf(12345), Long.valueOf(0)};
                    expectError(-10038, null, "a forged token", () -> reader.decodeIntermediateResults(current, ""));
                }
            }
        }

        // Frame decoding: records arrive with their frame number; a fetch meanwhile is refused.
        reader.initRuntimeSettingsWithString(irTemplate("\"IRT_ORIGINAL_IMAGE\"", "IRSM_MEMORY"), 2);
        BufferedImage image = ImageIO.read(new File(file));
        byte[] frame = grayPixels(image, 0, 0, image.getWidth(), image.getHeight(), image.getWidth());
        ConcurrentLinkedQueue<int[]> frames = new ConcurrentLinkedQueue<>();
        reader.setIntermediateResultCallback((frameId, results, user) -> {
            for (IntermediateResult r : results) frames.add(new int[] {frameId, r.frameId, r.resultType});
        }, null);
        reader.startFrameDecoding(3, 10, image.getWidth(), image.getHeight(), image.getWidth(), 2, "");
        expectError(-10049, null, "a fetch during frame decoding", reader::getIntermediateResults);
        int id = reader.appendFrame(frame);
        long deadline = System.currentTimeMillis() + 10000;
        while (frames.isEmpty() && System.currentTimeMillis() < deadline) Thread.sleep(20);
        reader.stopFrameDecoding();
        reader.setIntermediateResultCallback(null, null);
        check(!frames.isEmpty(), "the intermediate-result callback fired");
        int[] got = frames.peek();
        check(got[0] == id && got[1] == id && got[2] == 1, "callback records carry frame " + id + ": " + got[1]);
        reader.resetRuntimeSettings();
    }

    static void handles() throws Exception {
        BarcodeReader reader = new BarcodeReader();
        reader.close();
        reader.close();
        expectError(-10002, null, "decode on a closed reader", () -> reader.decodeFile("x.png", ""));
        expectError(-10002, null, "settings of a closed reader", reader::getRuntimeSettings);

        // A reader closed while frame decoding runs stops it first; its callbacks end with it.
        BarcodeReader running = new BarcodeReader();
        AtomicInteger calls = new AtomicInteger();
        running.setErrorCallback((f, c, u) -> calls.incrementAndGet(), null);
        running.startFrameDecoding(2, 2, 64, 64, 64, 2, "");
        byte[] blank = new byte[64 * 64];
        for (int i = 0; i < 5; ++i) running.appendFrame(blank);
        running.close();
        int after = calls.get();
        Thread.sleep(200);
        check(calls.get() == after, "no callback after close");
    }

    public static void main(String[] args) throws Exception {
        root = args.length > 0 ? args[0] : ".";
        check(BarcodeReader.getVersion() != null && !BarcodeReader.getVersion().isEmpty(), "version text");
        try (BarcodeReader reader = new BarcodeReader()) {
            decoding(reader);
            settings(reader);
            frames(reader);
            intermediateResults(reader);
        }
        handles();
        System.out.println("BindingTest: " + checks + " checks passed");
    }
}
