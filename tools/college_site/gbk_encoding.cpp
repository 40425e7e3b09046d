/*
 * Converts UTF-8 text to GBK through iconv, and returns the input unchanged when the converter
 * cannot be opened.
 */
#include "gbk_encoding.h"

#include <iconv.h>

#include <cerrno>

namespace qilan::sim {

std::string utf8ToGbkBytes(const std::string& utf8)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return utf8;
    }
    std::string out;
    // GBK needs at most two bytes per character, so this leaves ample room.
    out.resize(utf8.size() * 2 + 16);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
            break;
        }
        // iconv stops with its pointers at the offending sequence, so the loop resumes after it:
        // "a😀b" becomes "a?b".
        if ((errno == EILSEQ || errno == EINVAL) && outLeft > 0) {
            // Skip the whole UTF-8 sequence that has no GBK form.
            *outPtr++ = '?';
            --outLeft;
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        } else {
            break;
        }
    }
    out.resize(out.size() - outLeft);
    iconv_close(cd);
    return out;
}

} // namespace qilan::sim
