/*
 * Checks that escribir passes a line to the receiver given to conectar only when its level is
 * within the connected maximum, and that an exception thrown by the receiver does not reach the
 * caller. The receiver stays attached between calls until desconectar, so each test detaches its
 * own.
 */
#include <gtest/gtest.h>

#include "foreign_svg_filtros/registro.hpp"

namespace foreign_svg_filtros::registro {
namespace {

TEST(Registro, LevelsReachTheReceiverUpToItsMaximum) {
  EXPECT_FALSE(acepta(Nivel::Error));  // nothing attached by default
  std::vector<std::pair<Nivel, std::string>> lineas;
  conectar(Nivel::Aviso, [&](Nivel n, std::string_view, std::string_view t) { lineas.emplace_back(n, t); });
  EXPECT_TRUE(acepta(Nivel::Error));
  EXPECT_TRUE(acepta(Nivel::Aviso));
  EXPECT_FALSE(acepta(Nivel::Info));
  escribir(Nivel::Info, "x", "no");
  escribir(Nivel::Aviso, "x", "sí");
  escribir(Nivel::Error, "x", "también");
  // The lambda holds lineas by reference, so it must be detached before the test returns.
  desconectar();
  escribir(Nivel::Error, "x", "tarde");
  EXPECT_FALSE(acepta(Nivel::Error));
  ASSERT_EQ(lineas.size(), 2u);
  EXPECT_EQ(lineas[0].second, "sí");
  EXPECT_EQ(lineas[1].first, Nivel::Error);
}

TEST(Registro, AFailingReceiverLosesOnlyItsLine) {
  int llamadas = 0;
  conectar(Nivel::Depuracion, [&](Nivel, std::string_view, std::string_view) {
    ++llamadas;
    throw std::runtime_error("lleno");
  });
  escribir(Nivel::Depuracion, "x", "a");
  escribir(Nivel::Aviso, "x", "b");
  desconectar();
  EXPECT_EQ(llamadas, 2);
}

}  // namespace
}  // namespace foreign_svg_filtros::registro
