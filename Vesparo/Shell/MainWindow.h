#pragma once

#include <QMainWindow>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1080, 720};
    static constexpr QSize minimumContentSize{980, 600};

    explicit MainWindow(QWidget *parent = nullptr);
};
