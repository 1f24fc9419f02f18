// Writes the colour profiles that the colour-mode fixtures embed, all made here with Little CMS:
//   cmyk.icc   a CMYK input profile (AToB0 only): the ink formula with 20 % dot gain and a warm
//              black, so that reading through it differs visibly from the plain ink formula;
//   adobe.icc  RGB with the primaries, white and 563/256 gamma of Adobe RGB (1998);
//   srgb.icc   Little CMS's own sRGB.
// Usage: perfiles DIR
#include <lcms2.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

static cmsHTRANSFORM rgb_to_lab;

static double ganancia(double v) { return 1.0 - pow(1.0 - v, 1.0 / 1.2); }  // ink 0..1 → covered share

static int muestra(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  (void)cargo;
  double c = ganancia(in[0] / 65535.0), m = ganancia(in[1] / 65535.0), y = ganancia(in[2] / 65535.0),
         k = ganancia(in[3] / 65535.0);
  double rgb[3] = {(1 - c) * (1 - 0.92 * k), (1 - m) * (1 - 0.95 * k), (1 - y) * (1 - k)};
  cmsCIELab lab;
  cmsDoTransform(rgb_to_lab, rgb, &lab, 1);
  cmsFloat2LabEncodedV2(out, &lab);
  return 1;
}

static void guardar(cmsHPROFILE p, const char* dir, const char* nombre) {
  char ruta[4096];
  snprintf(ruta, sizeof ruta, "%s/%s", dir, nombre);
  cmsMD5computeID(p);
  if (!cmsSaveProfileToFile(p, ruta)) fprintf(stderr, "no pude escribir %s\n", ruta);
}

static void descripcion(cmsHPROFILE p, const char* texto) {
  cmsMLU* mlu = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(mlu, "en", "US", texto);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsWriteTag(p, cmsSigCopyrightTag, mlu);
  cmsMLUfree(mlu);
}

static void registro(cmsContext c, cmsUInt32Number code, const char* t) { (void)c; fprintf(stderr, "lcms %u: %s\n", code, t); }
int main(int argc, char** argv) {
  cmsSetLogErrorHandler(registro);
  if (argc < 2) return 2;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
  rgb_to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);

  cmsHPROFILE cmyk = cmsCreateProfilePlaceholder(NULL);
  cmsSetProfileVersion(cmyk, 2.1);
  cmsSetDeviceClass(cmyk, cmsSigOutputClass);
  cmsSetColorSpace(cmyk, cmsSigCmykData);
  cmsSetPCS(cmyk, cmsSigLabData);
  cmsSetHeaderRenderingIntent(cmyk, INTENT_RELATIVE_COLORIMETRIC);
  cmsPipeline* a2b = cmsPipelineAlloc(NULL, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(NULL, 7, 4, 3, NULL);
  cmsStageSampleCLut16bit(clut, muestra, NULL, 0);
  cmsPipelineInsertStage(a2b, cmsAT_END, clut);
  cmsWriteTag(cmyk, cmsSigAToB0Tag, a2b);
  cmsWriteTag(cmyk, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  descripcion(cmyk, "morvex test CMYK (dot gain 20%)");
  guardar(cmyk, argv[1], "cmyk.icc");

  cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE adobe = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(NULL, 563.0 / 256.0);
  cmsToneCurve* g3[3] = {g, g, g};
  cmsHPROFILE a98 = cmsCreateRGBProfile(&d65, &adobe, g3);
  descripcion(a98, "morvex test RGB (Adobe RGB 1998 primaries)");
  guardar(a98, argv[1], "adobe.icc");

  guardar(srgb, argv[1], "srgb.icc");
  return 0;
}
