#!/usr/bin/env python3
"""Writes read-rate cells kept as DataBar fixtures in tests/data/databar/: each image is drawn
exactly as bench/readrate draws that cell (the corpus's random stream replayed up to it).
cells.txt, clean-cells.txt, turned-cells.txt, lines-cells.txt, unscored-cells.txt,
module-cells.txt, fine-cells.txt, blur-cells.txt, finder-end-cells.txt, finder-cut-cells.txt,
finder-cut-lines-cells.txt, row-beyond-cells.txt, row-over-cells.txt, direction-lines-cells.txt,
limited-rows-cells.txt, blur-rows-cells.txt and blur-rows-guard-cells.txt list file, format and
expected text.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-databar-cell-fixtures.py
"""
import importlib.util
import os
import tempfile

import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("mpdf", os.path.join(HERE, "make-micropdf417-fixtures.py"))
mpdf = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mpdf)

OUT = os.path.join("tests", "data", "databar")
# table, stem, symbology, sample, condition, format, expected text
CELLS = [
    # Thresholded Stacked Omnidirectional: one scan line of the top row reads all three of its
    # characters, but each character reads on several lines.
    ("cells.txt", "stackedomni_1bit_05", "databar-stackedomni", 5, "1-bit", "GS1 Databar Stacked Omnidirectional",
     "23229876829404"),
    # Thresholded Stacked Omnidirectional: a character of the bottom row reads on three lines,
    # differently on one.
    ("cells.txt", "stackedomni_1bit_04", "databar-stackedomni", 4, "1-bit", "GS1 Databar Stacked Omnidirectional",
     "36142394481302"),
    # Stacked Omnidirectional turned 30 degrees at under two pixels a module: the bottom finder
    # reads as pattern 5 on two lines and 7 on two others; only one passes the checksum.
    ("cells.txt", "stackedomni_r30_01", "databar-stackedomni", 1, "rotate-30", "GS1 Databar Stacked Omnidirectional",
     "93682830450486"),
    # Clean cells whose scan lines first meet a weak finder match over a guard and a character's
    # elements: in the other direction on the bottom row of a Stacked symbol and on the top row
    # of a Stacked Omnidirectional one, in the row's own direction on another.
    ("clean-cells.txt", "stacked_clean_04", "databar-stacked", 4, "clean", "GS1 Databar Stacked",
     "26092381923908"),
    ("clean-cells.txt", "stackedomni_clean_04", "databar-stackedomni", 4, "clean",
     "GS1 Databar Stacked Omnidirectional", "36142394481302"),
    ("clean-cells.txt", "stackedomni_clean_06", "databar-stackedomni", 6, "clean",
     "GS1 Databar Stacked Omnidirectional", "96446823064183"),
    # Expanded Stacked whose second printed row, read against its printed direction, had its
    # finder cut into two width scales by the row sampling.
    ("clean-cells.txt", "expstacked_clean_07", "databar-expstacked", 7, "clean", "GS1 Databar ExpandedStacked",
     "015726231570254510N2IHC3"),
    # Expanded Stacked located only where its rows' bars join through the separator: a quarter
    # of the rows' length, carried out to the finder rows the classifier found.
    ("clean-cells.txt", "expstacked_clean_04", "databar-expstacked", 4, "clean", "GS1 Databar ExpandedStacked",
     "015912541607623710MH6ISG"),
    # DataBar Stacked turned 30 degrees at 2 px a module: the area covers one 5- or 7-module row,
    # and only the search beyond it finds the other.
    ("turned-cells.txt", "stacked_r30_01", "databar-stacked", 1, "rotate-30", "GS1 Databar Stacked",
     "47780545110228"),
    ("turned-cells.txt", "stacked_r30_02", "databar-stacked", 2, "rotate-30", "GS1 Databar Stacked",
     "96675698892151"),
    # A turned 7-module row whose other row the classifier found from a slice beyond the
    # separator, while the band the bound detection lays from the side itself meets no finder:
    # the side is carried over that row by the classifier's finder.
    ("turned-cells.txt", "stacked_r30_05", "databar-stacked", 5, "rotate-30", "GS1 Databar Stacked",
     "74040812603438"),
    # DataBar Stacked read with the lines localisation alone, whose area starts as a stretch of
    # one row: the other row's finder lies beside the area only once its ends have grown, and a
    # side carried over that row while the finder lies beyond the area's end stops the ends there.
    # Upright, in perspective, and turned 30 degrees (one stopped short, one carried over).
    ("lines-cells.txt", "stacked_clean_07", "databar-stacked", 7, "clean", "GS1 Databar Stacked",
     "37317081945132"),
    ("lines-cells.txt", "stacked_persp_02", "databar-stacked", 2, "perspective", "GS1 Databar Stacked",
     "96675698892151"),
    ("lines-cells.txt", "stacked_r30_02", "databar-stacked", 2, "rotate-30", "GS1 Databar Stacked",
     "96675698892151"),
    ("lines-cells.txt", "stacked_r30_05", "databar-stacked", 5, "rotate-30", "GS1 Databar Stacked",
     "74040812603438"),
    # Stacked Omnidirectional in noise, read with the lines localisation alone: the area holds
    # the bottom row, whose pair's other finder lies in the row above.
    ("lines-cells.txt", "stackedomni_noise_00", "databar-stackedomni", 0, "noise",
     "GS1 Databar Stacked Omnidirectional", "94931431559593"),
    # Areas that may be 1D or DataBar, where the classifier saw stacked rows: the 1D records
    # score no stacked format, which is tried after the scored ones. DataBar Stacked turned 30
    # degrees with one of its finders found, and Expanded Stacked in noise.
    ("unscored-cells.txt", "stacked_r30_00", "databar-stacked", 0, "rotate-30", "GS1 Databar Stacked",
     "23297133326072"),
    ("unscored-cells.txt", "expstacked_noise_00", "databar-expstacked", 0, "noise", "GS1 Databar ExpandedStacked",
     "016022315716890010QGIMB1"),
    # Expanded at 1.5 px a module: every scan line rounds some characters' elements to a wrong
    # reading that still totals 17 modules; their pair sums read right.
    # Thresholded Expanded Stacked whose area holds its middle printed row with a module a half
    # too wide: the finders over the other rows have the module of the row table's finders.
    ("module-cells.txt", "expstacked_1bit_01", "databar-expstacked", 1, "1-bit", "GS1 Databar ExpandedStacked",
     "018401041406363010ZWKFOT"),
    ("fine-cells.txt", "expanded_fine_01", "databar-expanded", 1, "module-1.5px", "GS1 Databar Expanded",
     "015816829367512510N7DWP8"),
    ("fine-cells.txt", "expanded_fine_03", "databar-expanded", 3, "module-1.5px", "GS1 Databar Expanded",
     "016989660697860610ML2GZQ"),
    # Blurred Stacked Omnidirectional read by the deblur path: a group of the top row offers a
    # count one module short first, and the row reads with it mended to another character.
    ("blur-cells.txt", "stackedomni_blur_03", "databar-stackedomni", 3, "blur", "GS1 Databar Stacked Omnidirectional",
     "29534083249315"),
    # Stacked Omnidirectional in a busy background, whose deblur area takes in background along
    # the rows: wider than tall, yet 45 modules tall, so not the short Stacked form.
    ("blur-cells.txt", "stackedomni_busy_03", "databar-stackedomni", 3, "busy-background",
     "GS1 Databar Stacked Omnidirectional", "29534083249315"),
    # Blurred two-row symbols whose one-module finder bars vanish in every binary image, so no
    # row table: the rows are found in the grey strip and measured by their length.
    ("blur-rows-cells.txt", "stacked_blur_01", "databar-stacked", 1, "blur", "GS1 Databar Stacked",
     "47780545110228"),
    ("blur-rows-cells.txt", "stacked_blur_05", "databar-stacked", 5, "blur", "GS1 Databar Stacked",
     "74040812603438"),
    ("blur-rows-cells.txt", "stackedomni_blur_04", "databar-stackedomni", 4, "blur",
     "GS1 Databar Stacked Omnidirectional", "36142394481302"),
    # A blurred Stacked whose top row, measured with a module between the two rows' lengths,
    # rounds one element up: read once each band is measured as the row it is, 48 and 50 modules.
    ("blur-rows-cells.txt", "stacked_blur_00", "databar-stacked", 0, "blur", "GS1 Databar Stacked",
     "23297133326072"),
    # Blurred Stacked whose finders' 9-module elements (a space in the top row, a bar in the
    # bottom one) read as 9 only when the middle element of a whole row may span 9 modules.
    ("blur-rows-cells.txt", "stacked_blur_02", "databar-stacked", 2, "blur", "GS1 Databar Stacked",
     "96675698892151"),
    ("blur-rows-cells.txt", "stacked_blur_03", "databar-stacked", 3, "blur", "GS1 Databar Stacked",
     "61546426910505"),
    # Thresholded Stacked whose located area starts inside the bottom row's first bar and reaches
    # the image's right edge: its strip has no margin until the area is widened within the image.
    ("blur-rows-cells.txt", "stacked_1bit_00", "databar-stacked", 0, "1-bit", "GS1 Databar Stacked",
     "23297133326072"),
    # Thresholded Stacked whose bands, averaged as they are, measure wrong: the hard steps of a
    # thresholded image need the soft edges the row deblur models.
    ("blur-rows-cells.txt", "stacked_1bit_07", "databar-stacked", 7, "1-bit", "GS1 Databar Stacked",
     "37317081945132"),
    # Turned Stacked whose area stops at a finder's 9-module element and holds the last
    # character of both rows: read once the area is widened to the rows' length.
    ("blur-rows-cells.txt", "stacked_r30_03", "databar-stacked", 3, "rotate-30", "GS1 Databar Stacked",
     "61546426910505"),
    # Heavier blur, where the bottom row measures two modules short and a mended character
    # passed the check character with another number.
    ("blur-rows-guard-cells.txt", "stackedomni_heavyblur_07", "databar-stackedomni", 7, "heavy-blur",
     "GS1 Databar Stacked Omnidirectional", "66502110811089"),
    # Expanded Stacked in noise whose last row stops short, and whose rows were scanned from
    # right to left: an end side set from the finder with the largest sample index was carried
    # from the symbol's end into its middle.
    ("finder-end-cells.txt", "expstacked_noise_05", "databar-expstacked", 5, "noise", "GS1 Databar ExpandedStacked",
     "0187025696727238102BSOLY"),
    # Thresholded Stacked Omnidirectional whose area holds the bottom row alone: the search
    # beyond the row must look past the area's edge, not back over the row it found.
    ("row-beyond-cells.txt", "stackedomni_1bit_00", "databar-stackedomni", 0, "1-bit",
     "GS1 Databar Stacked Omnidirectional", "94931431559593"),
    # Thresholded Stacked Omnidirectional whose area holds the bottom row alone and whose
    # classifier found the top row's finder beyond it: the long side is carried over that row,
    # else neither the scan rows nor the deblur's row bands meet the top row.
    ("row-over-cells.txt", "stackedomni_1bit_02", "databar-stackedomni", 2, "1-bit",
     "GS1 Databar Stacked Omnidirectional", "10065994307273"),
    ("row-over-cells.txt", "stackedomni_1bit_06", "databar-stackedomni", 6, "1-bit",
     "GS1 Databar Stacked Omnidirectional", "96446823064183"),
    # DataBar Stacked turned 30 degrees whose area covers both rows but ends inside a finder:
    # the run search beyond the end side stops in the finder's wide space.
    ("finder-cut-cells.txt", "stacked_r30_07", "databar-stacked", 7, "rotate-30", "GS1 Databar Stacked",
     "37317081945132"),
    # Stacked Omnidirectional with the lines localisation alone: its area also ends inside a
    # finder, but it is as tall as both 33-module rows, and carrying its side out past the finder
    # lost the read.
    ("finder-cut-lines-cells.txt", "stackedomni_clean_01", "databar-stackedomni", 1, "clean",
     "GS1 Databar Stacked Omnidirectional", "93682830450486"),
    # Expanded Stacked in perspective with the lines localisation alone: the format scores of
    # its two reading directions lie three points apart and a one-pixel change of the area
    # swaps them; only the forward reading decodes.
    ("direction-lines-cells.txt", "expstacked_persp_00", "databar-expstacked", 0, "perspective",
     "GS1 Databar ExpandedStacked", "016022315716890010QGIMB1"),
    # DataBar Limited on a 4-pixel strip with both reading directions scored alike: the rows
    # are read one by one after the cross-row pass tried both directions.
    ("limited-rows-cells.txt", "limited_strip_00", "databar-limited", 0, "strip-4px", "GS1 Databar Limited",
     "01268233371314"),
]


def main():
    tables = {}
    with tempfile.TemporaryDirectory() as tmp:
        for table, stem, name, sample, cond, fmt, text in CELLS:
            img, ext = mpdf.corpus_cell(tmp, name, sample, cond)
            cv2.imwrite(os.path.join(OUT, stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            tables.setdefault(table, []).append("%s%s\t%s\t%s\n" % (stem, ext, fmt, text))
    for table, lines in tables.items():
        with open(os.path.join(OUT, table), "w") as f:
            f.write("# file\tformat\texpected text\n")
            f.writelines(lines)


if __name__ == "__main__":
    main()
