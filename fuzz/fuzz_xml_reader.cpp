// The XML pull reader on any text: every part in order, a rescan gives the same parts.
#include "fuzzsupport.h"

#include "base/xmlreader.h"

#include <cstdlib>

namespace {

QStringList Parts(TXmlPullReader& reader)
{
    QStringList parts;
    // The cap bounds the work and memory of one input. At the cap one more part is scanned and
    // dropped, but a second pass stops at the same place, so the two lists stay comparable.
    while (reader.Scan() && parts.size() < 100000) {
        QString part = QString::number(int(reader.CurPartType())) + reader.CurName() + reader.CurContent();
        for (int i = 0; i < reader.AttrCount(); ++i)
            part += reader.AttrName(i) + '=' + reader.AttrValue(i);
        parts.append(part);
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput input(data, size);
    // An even first byte decodes the rest as UTF-8, an odd one as Latin-1.
    const bool utf8 = input.choice(2) == 0;
    const QByteArray bytes = input.rest();
    TXmlPullReader reader;
    reader.Load(utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
    const QStringList first = Parts(reader);
    reader.Rewind();
    if (Parts(reader) != first)
        std::abort();
    return 0;
}
