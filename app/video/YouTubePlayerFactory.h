#pragma once

#include <QObject>
#include <QUrl>

class QWidget;

// The video channel's part of the web and media module (platform/device/WebMediaModule.h): the embed host's player
// page, in a web view that stays on that host and hands other web and mail links to the system. The module's object
// implements it.
class YouTubePlayerFactory {
public:
    virtual ~YouTubePlayerFactory() = default;
    // A web view (a QWebEngineView) under `parent`, already loading `address`, allowed to play without a gesture.
    virtual QWidget* makePlayerView(const QUrl& embedBase, const QUrl& address, QWidget* parent) = 0;
};

#define FOLIORO_YOUTUBE_PLAYER_FACTORY_IID "folioro.video.PlayerFactory/1"
Q_DECLARE_INTERFACE(YouTubePlayerFactory, FOLIORO_YOUTUBE_PLAYER_FACTORY_IID)
