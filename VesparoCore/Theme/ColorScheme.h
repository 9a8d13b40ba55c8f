#pragma once

// A light or dark colour scheme: what a view is drawn for.
enum class ColorScheme { light, dark };
