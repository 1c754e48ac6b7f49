0#include </*
x
