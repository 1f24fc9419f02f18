en-US
key = Hola { $s }, { $n ->
    [0] nada
    [one] uno
   *[other] { NUMBER($n, minimumFractionDigits: 2) }
}
