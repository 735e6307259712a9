#pragma once

#include <QString>

#include <optional>

// The application package the process was started from: a folder holding the
// launcher and a manifest.json with "CFBundleDisplayName" and
// "CFBundleIdentifier". One executable serves every variant; the package decides.
struct AppPackage
{
    // Absent when the manifest has no text under the key.
    std::optional<QString> displayName;
    std::optional<QString> bundleIdentifier;

    static constexpr auto manifestFileName = "manifest.json";

    // Reads a manifest file; a missing file, bad JSON or non-text values give absent fields.
    static AppPackage fromManifest(const QString &path);
    // The same for a manifest's contents.
    static AppPackage fromManifestData(const QByteArray &data);

    // The folder the process was launched from, symlinks not resolved, so that a
    // launcher link inside a package folder selects that package.
    static QString launchFolder(const QString &argv0);

    // The desktop launcher id of the package in a launch folder: "qel-<folder name>"
    // when the folder holds a manifest, else the default product's "qel-qel". Each
    // package's launcher has this id, so the desktop files every window under it.
    static QString desktopIdFor(const QString &launchFolder);

    // The desktop launcher id of this process, worked out once on first use.
    static const QString &currentDesktopId();

    // The package of this process, read once on first use.
    static const AppPackage &current();

    // Tests choose the package instead of the launch folder.
    static void overrideCurrentForTesting(const AppPackage &package);
};
