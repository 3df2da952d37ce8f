// Reads the barcodes of image files through the Java binding and prints what it found.
//
//   java -Djava.library.path=DIR -cp korvath.jar:ReadBarcodesJava.jar ReadBarcodes FILE...
//
// Exit code 0 when every file decoded (or timed out with what was found), 1 otherwise.
import com.velorin.qtx.BarcodeReader;
import com.velorin.qtx.BarcodeReaderException;
import com.velorin.qtx.Point;
import com.velorin.qtx.TextResult;

public class ReadBarcodes {
    public static void main(String[] args) {
        if (args.length == 0) {
            System.err.println("usage: ReadBarcodes FILE...");
            System.exit(2);
        }
        int status = 0;
        try (BarcodeReader reader = new BarcodeReader()) {
            for (String file : args) {
                try {
                    long start = System.nanoTime();
                    TextResult[] results = reader.decodeFile(file, "");
                    double ms = (System.nanoTime() - start) / 1e6;
                    System.out.printf("%s: %d barcode(s) in %.1f ms%n", file, results.length, ms);
                    for (TextResult r : results) {
                        StringBuilder corners = new StringBuilder();
                        for (Point p : r.localizationResult.resultPoints) {
                            corners.append(' ').append(p);
                        }
                        System.out.printf("  %s  \"%s\" %s%n", r.barcodeFormatString, r.barcodeText, corners);
                    }
                } catch (BarcodeReaderException e) {
                    System.out.printf("%s: error %d %s%n", file, e.getErrorCode(), e.getMessage());
                    status = 1;
                }
            }
        } catch (BarcodeReaderException e) {
            System.err.println("cannot create the reader: " + e.getMessage());
            status = 1;
        }
        System.exit(status);
    }
}
