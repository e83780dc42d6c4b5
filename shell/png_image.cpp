/*
 * Turns PNG resources of the executable into icons that are shared across the process.
 * PngResourceIcon looks in its cache first and calls Decode only for a new name. Decode runs the
 * resource bytes through WIC into a 32-bit bitmap and makes the icon from that; any failing step
 * gives nullptr.
 */
#include "shell/png_image.h"

#include <wincodec.h>

#include <map>
#include <string>

#include "shell/com_ref.h"

namespace shell {

namespace {

HICON Decode(const wchar_t* name) {
  HRSRC resource = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!resource) return nullptr;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const DWORD size = SizeofResource(nullptr, resource);
  // The bytes belong to the loaded module, so nothing here frees them.
  auto* bytes = static_cast<BYTE*>(loaded ? LockResource(loaded) : nullptr);
  if (!bytes || !size) return nullptr;

  ComRef<IWICImagingFactory> factory;
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
  ComRef<IWICFormatConverter> converter;
  UINT width = 0, height = 0;
  // Each step needs the object made by the one before, and || stops at the first failure. COM must
  // already be initialised on the calling thread. The 1024 limit on each side keeps the pixel
  // buffer to 4 MiB, so the size arithmetic below cannot overflow.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.PutVoid())) ||
      FAILED(factory->CreateStream(stream.Put())) || FAILED(stream->InitializeFromMemory(bytes, size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Put())) ||
      FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(factory->CreateFormatConverter(converter.Put())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 1024 ||
      height > 1024) {
    return nullptr;
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down, as WIC copies
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!color) return nullptr;
  HICON icon = nullptr;
  // Four bytes per pixel keep rows aligned without padding: a 16 by 16 picture has a stride of 64
  // and takes 1024 bytes.
  if (SUCCEEDED(converter->CopyPixels(nullptr, width * 4, width * 4 * height, static_cast<BYTE*>(pixels)))) {
    // With a 32-bit colour bitmap the alpha channel decides; the mask only
    // has to exist.
    HBITMAP mask = CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, nullptr);
    ICONINFO icon_info{TRUE, 0, 0, mask, color};
    icon = CreateIconIndirect(&icon_info);
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it
    // succeeded.
    DeleteObject(mask);
  }
  DeleteObject(color);
  return icon;
}

}  // namespace

HICON PngResourceIcon(const wchar_t* name) {
  // Kept for the life of the process: a handful of small pictures.
  static std::map<std::wstring, HICON> cache;
  const auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  HICON icon = Decode(name);
  // A nullptr is stored too, so a failed name is not tried again. Callers share the handle and
  // must not destroy it.
  cache.emplace(name, icon);
  return icon;
}

}  // namespace shell
