// placeholder: lands with the binding layer
