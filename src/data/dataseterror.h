// The exception every dataset operation raises; the client shows its text after "Error: ".
#pragma once

#include "core/errors.h"

class DataSetError : public AppError
{
public:
    explicit DataSetError(const QString &message) : AppError(message) {}
};
