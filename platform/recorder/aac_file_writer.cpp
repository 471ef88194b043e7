#include "platform/recorder/aac_file_writer.h"

#include <string>

#include "platform/core/module_loader.h"
#include "platform/recorder/aac_encoder.h"
#include "platform/recorder/audio_recorder.h"

namespace orvina::platform {

namespace {

struct LoadedModule {
    MakeAacEncoder make = nullptr;
    std::string error;
};

LoadedModule loadModule() {
    LoadedModule loaded;
    std::string why;
    loaded.make = reinterpret_cast<MakeAacEncoder>(moduleSymbol(kAacModuleFile, kMakeAacEncoderSymbol, &why));
    if (!loaded.make) loaded.error = "the audio encoder module could not be loaded: " + why;
    return loaded;
}

const LoadedModule& module() {
    static const LoadedModule loaded = loadModule();
    return loaded;
}

void check(const std::string& error) {
    if (!error.empty()) throw RecorderError(error);
}

}  // namespace

AacFileWriter::AacFileWriter() = default;

AacFileWriter::~AacFileWriter() {
    if (_encoder) _encoder->finish();
}

void AacFileWriter::open(const QString& path, int sampleRate, int channels, int bitRate) {
    if (!_encoder) {
        const LoadedModule& m = module();
        check(m.error);
        _encoder.reset(m.make());
        if (!_encoder) throw RecorderError("the audio encoder could not be made");
    }
    check(_encoder->open(path.toLocal8Bit().constData(), sampleRate, channels, bitRate));
}

void AacFileWriter::write(const std::int16_t* samples, std::size_t frames) {
    if (_encoder) check(_encoder->write(samples, frames));
}

void AacFileWriter::finish() {
    if (_encoder) check(_encoder->finish());
}

}  // namespace orvina::platform
