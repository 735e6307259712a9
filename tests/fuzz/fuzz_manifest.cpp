// The application package's manifest.
#include "FuzzCheck.h"

#include "platform/AppPackage.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray manifest = Fuzz::bytes(data, size);
    // The package is read first and then judged against a separate parse of the same bytes.
    const AppPackage package = AppPackage::fromManifestData(manifest);

    const QJsonDocument document = QJsonDocument::fromJson(manifest);
    const QJsonObject object = document.object();
    // Each optional field must be present exactly when the manifest is a JSON object holding a
    // string under that key. A number or a missing key leaves that field empty, and a non-object
    // document leaves both empty.
    for (const auto &[key, field] : {std::pair {"CFBundleDisplayName", package.displayName},
             std::pair {"CFBundleIdentifier", package.bundleIdentifier}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        FUZZ_CHECK(field.has_value() == (document.isObject() && value.isString()));
        if (field)
            FUZZ_CHECK(*field == value.toString());
    }

    // What was read, written back, reads the same.
    QJsonObject written;
    if (package.displayName)
        written.insert(QStringLiteral("CFBundleDisplayName"), *package.displayName);
    if (package.bundleIdentifier)
        written.insert(QStringLiteral("CFBundleIdentifier"), *package.bundleIdentifier);
    // The rewrite is compared only when both strings can be written as JSON text and read back
    // unchanged. An absent field counts as empty text and always passes this test.
    if (Fuzz::survivesJsonText(package.displayName.value_or(QString()))
        && Fuzz::survivesJsonText(package.bundleIdentifier.value_or(QString()))) {
        const AppPackage again = AppPackage::fromManifestData(QJsonDocument(written).toJson());
        FUZZ_CHECK(again.displayName == package.displayName);
        FUZZ_CHECK(again.bundleIdentifier == package.bundleIdentifier);
    }
    return 0;
}
