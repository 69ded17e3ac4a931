#include "views/RawGraph.h"

RawGraph::RawGraph(QWidget *parent) : QDialog(parent) {}
