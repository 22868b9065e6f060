#pragma once
// UTF-8 text into the widgets, every character kept. QString::fromUtf8 and fromStdString take a
// leading U+FEFF for a byte-order mark and drop it, so a stored or captured hotkey that begins
// with one would reach the edit one character short.
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <string_view>

namespace vorselplimm {

inline QString qstring_from_utf8(std::string_view utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace vorselplimm
