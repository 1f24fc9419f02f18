-marca = { $caso ->
   *[nom] Firefox
    [gen] Firefoxa
}
    .genero = f
m = { -marca(caso: "gen") } { -marca.genero ->
    [f] ella
   *[m] él
}
    .attr = A { m }
