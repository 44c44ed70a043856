#pragma once

#include <QWidget>

// A one-pixel horizontal line in the separator colour between two rows of a
// view. It takes no input: a press on it goes to the widget beneath.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
