#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

namespace emulator {

// Images and sound for the demo content. Every function is deterministic: the same arguments give the same
// bytes on the same system, so generated content folders can be compared and cached. The image functions
// paint with QPainter and need a QGuiApplication for the title font; they answer an empty array for a
// non-positive size.

// A cover picture: a background and shapes chosen by `seed`, with `title` written across it.
QByteArray coverPng(const QString& title, int width, int height, quint32 seed);

// A plain mark in `color` on a transparent background, for themes and company logos.
QByteArray logoPng(int width, int height, const QColor& color);

// A landscape-like photograph (sky, sun, hills, grain) chosen by `seed`, as JPEG.
QByteArray photoJpeg(int width, int height, quint32 seed);

// Sample rate and format of waveAudio(): 16-bit signed little-endian PCM, one channel.
inline constexpr int kWaveSampleRate = 22050;

// A WAV file holding a sine tone of `frequencyHz` for `milliseconds` (rounded down to whole samples), with a
// short fade at both ends so that players do not click. Empty for a negative duration or a frequency outside
// 1 Hz to half the sample rate.
QByteArray waveAudio(int milliseconds, int frequencyHz);

}  // namespace emulator
