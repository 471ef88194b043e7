#include "platform/recorder/aac_file_writer.h"

#include <dlfcn.h>

#include <string>

#include "platform/recorder/aac_encoder.h"
#include "platform/recorder/audio_recorder.h"

namespace orvina::platform {

namespace {

struct LoadedModule {
    MakeAacEncoder make = nullptr;
    std::string error;
};

// The module is looked for beside the library (or program) this code is part
// of, by its full path: never through the library search path.
LoadedModule loadModule() {
    LoadedModule loaded;
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<const void*>(&loadModule), &info) || !info.dli_fname) {
        loaded.error = "the place of the program's library is unknown";
        return loaded;
    }
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + '/' + kAacModuleFile;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        loaded.error = "the audio encoder module could not be loaded: " + std::string(why ? why : path);
        return loaded;
    }
    loaded.make = reinterpret_cast<MakeAacEncoder>(::dlsym(handle, kMakeAacEncoderSymbol));
    if (!loaded.make) loaded.error = "the audio encoder module " + path + " has no encoder";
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
