#include "OnDeviceModel.h"

OnDeviceModel &OnDeviceModel::system()
{
    static UnavailableOnDeviceModel model;
    return model;
}

QFuture<QString> UnavailableOnDeviceModel::respond(const QString &, const QString &, const CancellationToken &)
{
    return QtFuture::makeExceptionalFuture<QString>(
        std::make_exception_ptr(OnDeviceModelError("No on-device language model is available on this system.")));
}
