/* stb_image and stb_image_resize compiled privately: static linkage so nothing clashes with
 * another copy, and only the formats this layer hands to stb (PNG and JPEG go to libpng and
 * libjpeg-turbo, PNM to pnm.cpp; PSD and PIC are not opened at all). The size caps are
 * checked on the header before stb decodes anything. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_PNG
#define STBI_NO_JPEG
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_NO_PNM

#include <stb/stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "stb_bridge.h"

int mvx_stb_info(const unsigned char* data, int len, int* width, int* height) {
  int comp = 0;
  return stbi_info_from_memory(data, len, width, height, &comp);
}

unsigned char* mvx_stb_load_rgba(const unsigned char* data, int len, int* width, int* height) {
  int comp = 0;
  return stbi_load_from_memory(data, len, width, height, &comp, 4);
}

void mvx_stb_free(void* pixels) { stbi_image_free(pixels); }

const char* mvx_stb_failure(void) {
  const char* r = stbi_failure_reason();
  return r ? r : "";
}

int mvx_stb_is_tga(const unsigned char* data, int len) {
  stbi__context s;
  stbi__start_mem(&s, data, len);
  return stbi__tga_test(&s);
}

int mvx_stb_resize_box_rgba(const unsigned char* in, int w, int h, unsigned char* out, int ow,
                            int oh) {
  return stbir_resize_uint8_generic(in, w, h, 0, out, ow, oh, 0, 4, 3, 0, STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, NULL);
}
