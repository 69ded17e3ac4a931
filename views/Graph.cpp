#include "views/Graph.h"

Graph::Graph(QWidget *parent) : QDialog(parent) {}
