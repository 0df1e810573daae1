/*
 * Writes a 16-bit mono PCM WAV file holding a sine tone and returns its path. It returns an empty
 * string when the file cannot be written in full.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>

// A short mono 8 kHz tone as a WAV file: enough for the player, tiny on disk.
inline QString writeToneWav(const QString &path, int milliseconds, int frequency = 440) {
    const quint32 rate = 8000;
    // At 8000 samples a second, 250 ms gives 2000 samples, which is 4000 data bytes.
    const quint32 samples = rate * quint32(milliseconds) / 1000;
    QByteArray data(int(samples * 2), '\0');
    for (quint32 i = 0; i < samples; ++i) {
        const auto v = qint16(8000 * std::sin(2 * M_PI * frequency * double(i) / rate));
        qToLittleEndian(v, data.data() + i * 2);
    }
    auto u32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    auto u16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    // The RIFF size counts the 36 header bytes after it plus the data: 4000 data bytes give 4036.
    QByteArray wav = "RIFF" + u32(36 + quint32(data.size())) + "WAVE";
    wav += "fmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16);
    wav += "data" + u32(quint32(data.size())) + data;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size()) return {};
    return path;
}
