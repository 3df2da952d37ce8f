#include "maxidot/MaxiCodeDecoder.h"

#include <algorithm>

namespace zxing {
namespace maxicode {

const int32_t kMaxiCodeModuleMap[33][30] = {
    {121, 120, 127, 126, 133, 132, 139, 138, 145, 144, 151, 150, 157, 156, 163, 162, 169, 168, 175, 174, 181, 180, 187, 186, 193, 192, 199, 198, -1, -1},
    {123, 122, 129, 128, 135, 134, 141, 140, 147, 146, 153, 152, 159, 158, 165, 164, 171, 170, 177, 176, 183, 182, 189, 188, 195, 194, 201, 200, 816, -1},
    {125, 124, 131, 130, 137, 136, 143, 142, 149, 148, 155, 154, 161, 160, 167, 166, 173, 172, 179, 178, 185, 184, 191, 190, 197, 196, 203, 202, 818, 817},
    {283, 282, 277, 276, 271, 270, 265, 264, 259, 258, 253, 252, 247, 246, 241, 240, 235, 234, 229, 228, 223, 222, 217, 216, 211, 210, 205, 204, 819, -1},
    {285, 284, 279, 278, 273, 272, 267, 266, 261, 260, 255, 254, 249, 248, 243, 242, 237, 236, 231, 230, 225, 224, 219, 218, 213, 212, 207, 206, 821, 820},
    {287, 286, 281, 280, 275, 274, 269, 268, 263, 262, 257, 256, 251, 250, 245, 244, 239, 238, 233, 232, 227, 226, 221, 220, 215, 214, 209, 208, 822, -1},
    {289, 288, 295, 294, 301, 300, 307, 306, 313, 312, 319, 318, 325, 324, 331, 330, 337, 336, 343, 342, 349, 348, 355, 354, 361, 360, 367, 366, 824, 823},
    {291, 290, 297, 296, 303, 302, 309, 308, 315, 314, 321, 320, 327, 326, 333, 332, 339, 338, 345, 344, 351, 350, 357, 356, 363, 362, 369, 368, 825, -1},
    {293, 292, 299, 298, 305, 304, 311, 310, 317, 316, 323, 322, 329, 328, 335, 334, 341, 340, 347, 346, 353, 352, 359, 358, 365, 364, 371, 370, 827, 826},
    {409, 408, 403, 402, 397, 396, 391, 390, 79, 78, -1, -1, 13, 12, 37, 36, -1, -1, 44, 43, 109, 108, 385, 384, 379, 378, 373, 372, 828, -1},
    {411, 410, 405, 404, 399, 398, 393, 392, 81, 80, 40, -1, 15, 14, 39, 38, 3, 2, -1, 45, 111, 110, 387, 386, 381, 380, 375, 374, 830, 829},
    {413, 412, 407, 406, 401, 400, 395, 394, 83, 82, 41, -1, -1, -1, -1, -1, 5, 4, 47, 46, 113, 112, 389, 388, 383, 382, 377, 376, 831, -1},
    {415, 414, 421, 420, 427, 426, 103, 102, 55, 54, 16, -1, -1, -1, -1, -1, -1, -1, 20, 19, 85, 84, 433, 432, 439, 438, 445, 444, 833, 832},
    {417, 416, 423, 422, 429, 428, 105, 104, 57, 56, -1, -1, -1, -1, -1, -1, -1, -1, 22, 21, 87, 86, 435, 434, 441, 440, 447, 446, 834, -1},
    {419, 418, 425, 424, 431, 430, 107, 106, 59, 58, -1, -1, -1, -1, -1, -1, -1, -1, -1, 23, 89, 88, 437, 436, 443, 442, 449, 448, 836, 835},
    {481, 480, 475, 474, 469, 468, 48, -1, 30, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 53, 52, 463, 462, 457, 456, 451, 450, 837, -1},
    {483, 482, 477, 476, 471, 470, 49, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 465, 464, 459, 458, 453, 452, 839, 838},
    {485, 484, 479, 478, 473, 472, 51, 50, 31, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 42, 467, 466, 461, 460, 455, 454, 840, -1},
    {487, 486, 493, 492, 499, 498, 97, 96, 61, 60, -1, -1, -1, -1, -1, -1, -1, -1, -1, 26, 91, 90, 505, 504, 511, 510, 517, 516, 842, 841},
    {489, 488, 495, 494, 501, 500, 99, 98, 63, 62, -1, -1, -1, -1, -1, -1, -1, -1, 28, 27, 93, 92, 507, 506, 513, 512, 519, 518, 843, -1},
    {491, 490, 497, 496, 503, 502, 101, 100, 65, 64, 17, -1, -1, -1, -1, -1, -1, -1, 18, 29, 95, 94, 509, 508, 515, 514, 521, 520, 845, 844},
    {559, 558, 553, 552, 547, 546, 541, 540, 73, 72, 32, -1, -1, -1, -1, -1, -1, 10, 67, 66, 115, 114, 535, 534, 529, 528, 523, 522, 846, -1},
    {561, 560, 555, 554, 549, 548, 543, 542, 75, 74, -1, -1, 7, 6, 35, 34, 11, -1, 69, 68, 117, 116, 537, 536, 531, 530, 525, 524, 848, 847},
    {563, 562, 557, 556, 551, 550, 545, 544, 77, 76, -1, 33, 9, 8, 25, 24, -1, -1, 71, 70, 119, 118, 539, 538, 533, 532, 527, 526, 849, -1},
    {565, 564, 571, 570, 577, 576, 583, 582, 589, 588, 595, 594, 601, 600, 607, 606, 613, 612, 619, 618, 625, 624, 631, 630, 637, 636, 643, 642, 851, 850},
    {567, 566, 573, 572, 579, 578, 585, 584, 591, 590, 597, 596, 603, 602, 609, 608, 615, 614, 621, 620, 627, 626, 633, 632, 639, 638, 645, 644, 852, -1},
    {569, 568, 575, 574, 581, 580, 587, 586, 593, 592, 599, 598, 605, 604, 611, 610, 617, 616, 623, 622, 629, 628, 635, 634, 641, 640, 647, 646, 854, 853},
    {727, 726, 721, 720, 715, 714, 709, 708, 703, 702, 697, 696, 691, 690, 685, 684, 679, 678, 673, 672, 667, 666, 661, 660, 655, 654, 649, 648, 855, -1},
    {729, 728, 723, 722, 717, 716, 711, 710, 705, 704, 699, 698, 693, 692, 687, 686, 681, 680, 675, 674, 669, 668, 663, 662, 657, 656, 651, 650, 857, 856},
    {731, 730, 725, 724, 719, 718, 713, 712, 707, 706, 701, 700, 695, 694, 689, 688, 683, 682, 677, 676, 671, 670, 665, 664, 659, 658, 653, 652, 858, -1},
    {733, 732, 739, 738, 745, 744, 751, 750, 757, 756, 763, 762, 769, 768, 775, 774, 781, 780, 787, 786, 793, 792, 799, 798, 805, 804, 811, 810, 860, 859},
    {735, 734, 741, 740, 747, 746, 753, 752, 759, 758, 765, 764, 771, 770, 777, 776, 783, 782, 789, 788, 795, 794, 801, 800, 807, 806, 813, 812, 861, -1},
    {737, 736, 743, 742, 749, 748, 755, 754, 761, 760, 767, 766, 773, 772, 779, 778, 785, 784, 791, 790, 797, 796, 803, 802, 809, 808, 815, 814, 863, 862},
};

BitMatrixParser::~BitMatrixParser() {}

ByteArrayRef BitMatrixParser::ExtractCodewords() const {
    ByteArrayRef codewords = NewByteArrayOf(144);
    if (!bitMatrix) return codewords;
    const int height = static_cast<int>(std::min<size_t>(bitMatrix->GetHeight(), 33));
    const int width = static_cast<int>(std::min<size_t>(bitMatrix->GetWidth(), 30));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int n = kMaxiCodeModuleMap[y][x];
            if (n >= 0 && bitMatrix->Get(x, y)) (*codewords)[n / 6] |= static_cast<unsigned char>(1 << (5 - n % 6));
        }
    }
    return codewords;
}

}  // namespace maxicode

bool CorrectMaxiCodeErrors(maxicode::Decoder& decoder, const ByteArrayRef& codewords, int start, int dataCount,
                           int checkCount, MaxiCodeInterleave interleave, int* errorsCorrected) {
    const int total = dataCount + checkCount;
    const int divisor = interleave == kMaxiCodeAll ? 1 : 2;
    if (!codewords || start < 0 || start + total > codewords->Length()) return false;
    auto selected = [&](int i) {
        return interleave == kMaxiCodeAll || (interleave == kMaxiCodeEven) == (i % 2 == 0);
    };
    velorin::VLRef<velorin::VLArray<int>> work;
    velorin::NewIntArray(work, total / divisor);
    for (int i = 0; i < total; ++i)
        if (selected(i)) (*work)[i / divisor] = (*codewords)[start + i];
    int corrected = 0;
    if (!decoder.rsDecoder.Decode(work, checkCount / divisor, &corrected)) return false;
    for (int i = 0; i < dataCount; ++i)
        if (selected(i)) (*codewords)[start + i] = static_cast<unsigned char>((*work)[i / divisor]);
    if (errorsCorrected) *errorsCorrected = corrected;
    return true;
}

velorin::VLRef<DecoderResult> DecodeMaxiCode(maxicode::Decoder& decoder, const velorin::VLRef<BitMatrix>& bits) {
    velorin::VLRef<DecoderResult> none;
    if (!bits) return none;
    velorin::VLRef<maxicode::BitMatrixParser> parser(new maxicode::BitMatrixParser(bits));
    ByteArrayRef codewords = parser->ExtractCodewords();
    int primary = 0, even = 0, odd = 0;
    if (!CorrectMaxiCodeErrors(decoder, codewords, 0, 10, 10, kMaxiCodeAll, &primary)) return none;
    const int mode = (*codewords)[0] & 0x0F;
    int dataCount, checkCount;
    if (mode >= 2 && mode <= 4) {
        dataCount = 84;
        checkCount = 40;
    } else if (mode == 5) {
        dataCount = 68;
        checkCount = 56;
    } else {
        return none;
    }
    if (!CorrectMaxiCodeErrors(decoder, codewords, 20, dataCount, checkCount, kMaxiCodeEven, &even)) return none;
    if (!CorrectMaxiCodeErrors(decoder, codewords, 20, dataCount, checkCount, kMaxiCodeOdd, &odd)) return none;
    const int n = dataCount + 10;
    ByteArrayRef data = NewByteArrayOf(n);
    for (int i = 0; i < 10; ++i) (*data)[i] = (*codewords)[i];
    for (int i = 10; i < n; ++i) (*data)[i] = (*codewords)[i + 10];
    velorin::VLRef<DecoderResult> result = ParseMaxiCodeMessage(data, mode);
    result->dataCodewordCount = n;
    result->SetCodewordCount(144);
    result->SetErrorsCorrected(primary + even + odd);
    return result;
}

}  // namespace zxing

namespace velorin {
namespace qtx {

VLRef<zxing::DecoderResult> DecodeMaxiCodeBitMatrix(const VLRef<zxing::BitMatrix>& bits) {
    zxing::maxicode::Decoder decoder;
    return zxing::DecodeMaxiCode(decoder, bits);
}

}  // namespace qtx
}  // namespace velorin
