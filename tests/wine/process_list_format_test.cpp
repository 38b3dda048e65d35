// The escaping of the process lister's text fields, as the lister writes them and the native side
// reads them back.
#include "wine/process_list_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using process_list_format::EscapeField;
using process_list_format::UnescapeField;

TEST(ProcessListFormat, EscapesControlCharactersAndTheEscapeCharacterOnly) {
    EXPECT_EQ(EscapeField("C:\\a\tb\r\nend\n100%\x7F\x01.exe"),
              "C:\\a%09b%0D%0Aend%0A100%25%7F%01.exe");
    EXPECT_EQ(EscapeField("Z:\\tmp\\MTA Tarrow\\Gr\u00FC\u00DFe.exe"),
              "Z:\\tmp\\MTA Tarrow\\Gr\u00FC\u00DFe.exe");
}

// Every byte value in a field comes back as it was, and none that could end a field or a line is
// written as it is.
TEST(ProcessListFormat, EveryByteReadsBackAsItWasWritten) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
    std::string field = EscapeField(every);
    for (char c : field) {
        auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "byte " << int(byte) << " written as it is";
    }
    EXPECT_EQ(UnescapeField(field), every);
    EXPECT_EQ(UnescapeField("%0a%0A"), "\n\n");  // either case of hex digit is read
}

}  // namespace
