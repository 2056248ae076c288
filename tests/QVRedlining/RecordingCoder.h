/*
 * Test doubles for the archive encoder and decoder interfaces. RecordingEncoder appends each
 * encode call as a Field that holds the key and a variant, and the variant's alternative tells
 * which call wrote the value. RecordingDecoder reads those fields back by key. A test encodes an
 * object into a RecordingEncoder, inspects keys() or get<T>(), and then builds a RecordingDecoder
 * over the same encoder to decode the object again. The decoder holds the encoder by reference, so
 * the encoder must outlive it; once a read finds a field of the wrong kind, the decoder stays
 * failed.
 */
#pragma once

#include "platform/core/KeyedArchiver.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace redliningtest {

// One field as an object wrote it: its key, and its value with the kind of call that wrote it.
struct Field {
    using Stored = std::variant<bool, qint64, double, float, QString, QByteArray, QPointF, QSizeF, QRectF,
                                archive::Transform, std::optional<archive::Color>, archive::BezierPath,
                                std::shared_ptr<const archive::Archivable>, archive::Value>;
    QString key;
    // The alternative records the kind of call, so a value written with encodeDouble does not
    // satisfy get<qint64> or decodeInteger, even when the number is whole.
    Stored value;
};

// An encoder that keeps the fields in the order they were written, so tests can check names, kinds and order
// without going through a file.
class RecordingEncoder final : public archive::Encoder {
public:
    void encodeBool(const QString& key, bool value) override { put(key, value); }
    void encodeInteger(const QString& key, qint64 value) override { put(key, value); }
    void encodeDouble(const QString& key, double value) override { put(key, value); }
    void encodeFloat(const QString& key, float value) override { put(key, value); }
    void encodeString(const QString& key, const QString& value) override { put(key, value); }
    void encodeData(const QString& key, const QByteArray& value) override { put(key, value); }
    void encodePoint(const QString& key, QPointF value) override { put(key, value); }
    void encodeSize(const QString& key, QSizeF value) override { put(key, value); }
    void encodeRect(const QString& key, const QRectF& value) override { put(key, value); }
    void encodeTransform(const QString& key, const archive::Transform& value) override { put(key, value); }
    // The optional itself is what gets stored, so an absent colour still leaves a field under its
    // key.
    void encodeColor(const QString& key, const std::optional<archive::Color>& value) override { put(key, value); }
    void encodePath(const QString& key, const archive::BezierPath& value) override { put(key, value); }
    void encodeObject(const QString& key, const std::shared_ptr<const archive::Archivable>& value) override {
        put(key, value);
    }
    void encodeValue(const QString& key, const archive::Value& value) override { put(key, value); }

    // Keys come back in write order, and a key written twice appears twice.
    QStringList keys() const {
        QStringList result;
        for (const Field& field : fields) {
            result.append(field.key);
        }
        return result;
    }
    // Returns the first match, so if a key was written twice, the later value is never found.
    const Field* find(const QString& key) const {
        for (const Field& field : fields) {
            if (field.key == key) {
                return &field;
            }
        }
        return nullptr;
    }
    template <class T>
    std::optional<T> get(const QString& key) const {
        const Field* field = find(key);
        if (!field || !std::holds_alternative<T>(field->value)) {
            return std::nullopt;
        }
        return std::get<T>(field->value);
    }

    // Public, so tests can check fields and their order directly.
    std::vector<Field> fields;

private:
    template <class T>
    void put(const QString& key, T value) {
        // The value is taken by copy and moved into the variant, so the stored field does not
        // depend on the caller's object.
        fields.push_back(Field{key, Field::Stored(std::move(value))});
    }
};

// Reads back what a RecordingEncoder kept; a field of another kind than asked fails the read, as the archive's
// own decoder does.
class RecordingDecoder final : public archive::Decoder {
public:
    // The class name is empty unless the test passes one.
    explicit RecordingDecoder(const RecordingEncoder& source, QString className = {})
        : m_source(source), m_className(std::move(className)) {}

    QString className() const override { return m_className; }
    bool contains(const QString& key) const override { return m_source.find(key) != nullptr; }
    bool failed() const override { return m_failed; }
    void fail(const QString& reason) override {
        m_failed = true;
        m_reason = reason;
    }
    QString reason() const { return m_reason; }

    // A missing key gives the zero or empty default without failing; only a field of the wrong
    // kind fails.
    bool decodeBool(const QString& key) override { return take<bool>(key).value_or(false); }
    qint64 decodeInteger(const QString& key) override { return take<qint64>(key).value_or(0); }
    double decodeDouble(const QString& key) override { return take<double>(key).value_or(0.0); }
    float decodeFloat(const QString& key) override { return take<float>(key).value_or(0.0f); }
    QString decodeString(const QString& key) override { return take<QString>(key).value_or(QString()); }
    QByteArray decodeData(const QString& key) override { return take<QByteArray>(key).value_or(QByteArray()); }
    QPointF decodePoint(const QString& key) override { return take<QPointF>(key).value_or(QPointF()); }
    QSizeF decodeSize(const QString& key) override { return take<QSizeF>(key).value_or(QSizeF()); }
    QRectF decodeRect(const QString& key) override { return take<QRectF>(key).value_or(QRectF()); }
    archive::Transform decodeTransform(const QString& key) override {
        return take<archive::Transform>(key).value_or(archive::Transform{});
    }
    std::optional<archive::Color> decodeColor(const QString& key) override {
        // A missing key and a wrong kind both give nullopt, and only the wrong kind marks the
        // decoder as failed.
        return take<std::optional<archive::Color>>(key).value_or(std::nullopt);
    }
    archive::BezierPath decodePath(const QString& key) override {
        return take<archive::BezierPath>(key).value_or(archive::BezierPath{});
    }
    std::shared_ptr<archive::Archivable> decodeObject(const QString& key) override {
        // Stored as a pointer to const and handed out as a pointer to non-const; the caller gets
        // the same object the encoder was given, not a copy.
        auto object = take<std::shared_ptr<const archive::Archivable>>(key);
        return object ? std::const_pointer_cast<archive::Archivable>(*object) : nullptr;
    }
    archive::Value decodeValue(const QString& key) override {
        return take<archive::Value>(key).value_or(archive::Value());
    }

private:
    template <class T>
    std::optional<T> take(const QString& key) {
        // Failure is sticky: after the first bad read, every read returns its default without
        // looking at the fields.
        if (m_failed) {
            return std::nullopt;
        }
        const Field* field = m_source.find(key);
        if (!field) {
            return std::nullopt;
        }
        if (!std::holds_alternative<T>(field->value)) {
            // Because take stops at the first failure, the reason it sets names the first key that
            // was read with the wrong kind.
            fail(QStringLiteral("wrong kind for %1").arg(key));
            return std::nullopt;
        }
        return std::get<T>(field->value);
    }

    const RecordingEncoder& m_source;
    QString m_className;
    bool m_failed = false;
    QString m_reason;
};

}  // namespace redliningtest
